import QtQuick
import QtTest
import Veskar.App

// Avatars and banners: a GIF keeps playing its frames and stops while hidden; other pictures
// are decoded once; an address that is not a picture leaves the initials.
TestCase {
    id: testCase
    name: "ProfileImage"
    when: windowShown
    width: 200
    height: 200
    visible: true

    // Three frames of 64×48 (red, green, blue), 0.2 s each, looping.
    readonly property string gif: "data:image/gif;base64,R0lGODlhQAAwAPAAAP8AAAAAACH5BAAUAAAAIf8LTkVUU0NBUEUyLjADAQAAACwAAAAAQAAwAAACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0mCwAh+QQAFAAAACwAAAAAQAAwAIAAgAAAAAACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0mCwAh+QQAFAAAACwAAAAAQAAwAIAAAP8AAAACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0mCwA7"
    // A 4×4 red square.
    readonly property string png: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAEAQMAAACTPww9AAAAA1BMVEX/AAAZ4gk3AAAAC0lEQVQI12NggAAAAAgAAS8g3TEAAAAASUVORK5CYII="

    Component {
        id: pictureComponent
        ProfileImage { width: 80; height: 80 }
    }
    Component {
        id: avatarComponent
        UserAvatar { name: "Bia Lima"; size: "xl" }
    }

    function test_gifPlays() {
        const picture = createTemporaryObject(pictureComponent, testCase, { source: gif })
        verify(picture.moving)
        tryCompare(picture, "status", Image.Ready)
        tryCompare(picture.image, "frameCount", 3)
        const seen = {}
        for (let i = 0; i < 40 && Object.keys(seen).length < 3; ++i) {
            seen[picture.image.currentFrame] = true
            wait(50)
        }
        compare(Object.keys(seen).length, 3)

        picture.visible = false
        verify(!picture.image.playing)
        picture.visible = true
        verify(picture.image.playing)
    }

    function test_stillPicture_data() {
        return [
            { tag: "png", source: png, moving: false },
            { tag: "gif address", source: "https://cdn.example/a/b.GIF?v=2", moving: true },
            { tag: "webp data", source: "data:image/webp;base64,AAAA", moving: true },
            { tag: "gif in the query only", source: "https://cdn.example/a.png?f=.gif", moving: false },
        ]
    }
    function test_stillPicture(data) {
        const picture = createTemporaryObject(pictureComponent, testCase, { source: data.source })
        compare(picture.moving, data.moving)
        if (data.tag === "png") {
            tryCompare(picture, "status", Image.Ready)
            verify(picture.image.playing === undefined)
        }
    }

    // A GIF that claims 10000×10000 is refused from its header, before any frame is decoded.
    function test_hugeGifRefused() {
        const huge = "data:image/gif;base64,R0lGODlhECcQJ/AAAP8AAAAAACH5BAAUAAAAIf8LTkVUU0NBUEUyLjADAQAAACwAAAAAECcQJwACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0mCwAh+QQAFAAAACwAAAAAECcQJ4AAgAAAAAACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0mCwAh+QQAFAAAACwAAAAAECcQJ4AAAP8AAAACOYSPqcvtD6OctNqLs968+w+G4kiW5omm6sq27gvH8kzX9o3n+s73/g8MCofEovGITCqXzKbzCY0mCwA7"
        const picture = createTemporaryObject(pictureComponent, testCase, { source: huge })
        tryCompare(picture, "status", Image.Error)
        compare(picture.image.frameCount, 0)
    }

    function test_avatarShowsTheGif() {
        const avatar = createTemporaryObject(avatarComponent, testCase, { src: gif })
        const picture = findChild(avatar, "picture")
        verify(picture)
        tryCompare(picture, "status", Image.Ready)
        verify(picture.image.playing)
        avatar.src = "data:image/gif;base64,bm90IGEgcGljdHVyZQ=="
        tryCompare(picture, "status", Image.Error)
        verify(!picture.image.visible)
    }
}
